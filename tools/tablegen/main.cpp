// qalvo-tablegen TABLE_TYPE SOURCE OUTPUT: enciphers one plaintext table.
#include "tools/tablegen/TableGen.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: qalvo-tablegen TABLE_TYPE SOURCE OUTPUT\n";
        return 2;
    }
    const std::string typeText = argv[1], source = argv[2], output = argv[3];
    int tableType = 0;
    const auto [end, ec] = std::from_chars(typeText.data(), typeText.data() + typeText.size(), tableType);
    if (ec != std::errc() || end != typeText.data() + typeText.size()) {
        std::cerr << "qalvo-tablegen: table type is not a number: " << typeText << "\n";
        return 2;
    }
    std::ifstream in(source, std::ios::binary);
    if (!in.is_open()) {
        std::cerr << "qalvo-tablegen: cannot read " << source << "\n";
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string file;
    try {
        file = qalvo::buildTableFile(text, tableType);
    } catch (const std::exception& e) {
        std::cerr << source << ": " << e.what() << "\n";
        return 1;
    }
    // Written aside and renamed, so a failed run never leaves a half file.
    const std::string temporary = output + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            std::cerr << "qalvo-tablegen: cannot write " << temporary << "\n";
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::remove(temporary.c_str());
        std::cerr << "qalvo-tablegen: cannot write " << output << "\n";
        return 1;
    }
    return 0;
}
