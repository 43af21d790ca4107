// Anchors the parameters library while it has no other translation unit.
namespace qalvo { extern const int kParametersLibrary = 1; }
