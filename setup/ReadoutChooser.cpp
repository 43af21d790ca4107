#include "setup/ReadoutChooser.h"

#include "parameters/OBDData.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace qalvo {

int64_t chooserKeyCounter = 0;

namespace {

constexpr int64_t kMaxListedRecords = 1000000;

std::string upper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Case-blind first, exact when equal so.
int compareText(const std::string& a, const std::string& b)
{
    int c = upper(a).compare(upper(b));
    if (c == 0)
        c = a.compare(b);
    return c;
}

int sign(int v)
{
    return (v > 0) - (v < 0);
}

} // namespace

ReadoutChooser::ReadoutChooser(OBDData& obd) : obd_(obd), entry_(obd.currentTable()), controlKey_(chooserKeyCounter++)
{
    // Tables whose index is a value (raw identifiers, settings, requests)
    // have no list to offer; their choosers never open this window.
    std::vector<int64_t> indexes;
    if (obd_.currentRecordCount() <= kMaxListedRecords)
        indexes = obd_.currentIndexes();
    for (int64_t index : indexes) {
        obd_.setCurrent(index, entry_);
        std::vector<int> years = obd_.currentYears();
        std::vector<std::string> models = obd_.currentModels();
        std::string description = obd_.currentDisplayNameUnits();
        std::string deviceCode = upper(obd_.currentDeviceCode());
        std::string shortName = obd_.currentShortName();
        // Years and models are parallel lists; a table file may give fewer models.
        for (size_t i = 0; i < years.size(); ++i) {
            ReadoutRow row{years[i], i < models.size() ? models[i] : std::string("ALL"), int32_t(index),
                           description, deviceCode, shortName};
            rows_.push_back(std::move(row));
            const ReadoutRow& first = rows_.front();
            const ReadoutRow& last = rows_.back();
            yearsVary_ = yearsVary_ || last.year != first.year;
            modelsVary_ = modelsVary_ || last.model != first.model;
            shortNamesVary_ = shortNamesVary_ || last.shortName != first.shortName;
        }
    }
    yearChoices_ = obd_.allYears();
    modelChoices_ = obd_.allModels();
}

std::string ReadoutChooser::yearText(int32_t year)
{
    if (year == 0)
        return "ALL";
    return std::to_string(year);
}

bool ReadoutChooser::wildcardMatch(const std::string& text, const std::string& pattern)
{
    // Greedy match with backtracking to the last '*'.
    size_t t = 0, p = 0, star = std::string::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++t;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool ReadoutChooser::modelsMatch(const std::string& a, const std::string& b)
{
    const std::string& longer = b.size() > a.size() ? b : a;
    size_t last = 0;
    for (size_t i = 0; i < longer.size(); ++i)
        if (isLetter(longer[i]))
            last = i;
    // Past its end a text reads as NUL, so two empty texts match and a
    // shorter text matches only when the longer one ends there.
    auto at = [](const std::string& s, size_t i) { return i < s.size() ? s[i] : '\0'; };
    for (size_t i = 0; i <= last; ++i)
        if (at(a, i) != at(b, i))
            return false;
    return true;
}

bool ReadoutChooser::matches(const ReadoutRow& row, const ReadoutFilter& filter) const
{
    if (!wildcardMatch(upper(row.description), upper(filter.searchPattern)))
        return false;
    if (yearsVary_) {
        std::string year = yearText(row.year);
        if (!(year == filter.year || filter.year == "ALL" || (year == "ALL" && !filter.filterAll)))
            return false;
    }
    if (modelsVary_) {
        bool all = row.model.compare(0, 3, "ALL") == 0;
        if (!(modelsMatch(row.model, filter.model) || filter.model == "ALL" || (all && !filter.filterAll)))
            return false;
    }
    return true;
}

std::vector<size_t> ReadoutChooser::filtered(const ReadoutFilter& filter) const
{
    std::vector<size_t> list;
    for (size_t i = 0; i < rows_.size(); ++i)
        if (matches(rows_[i], filter))
            list.push_back(i);
    return list;
}

int ReadoutChooser::columnKey(int column) const
{
    std::vector<int> keys;
    if (yearsVary_)
        keys.push_back(1);
    if (modelsVary_)
        keys.push_back(2);
    keys.push_back(3);
    if (shortNamesVary_)
        keys.push_back(4);
    keys.push_back(5);
    if (column < 0 || size_t(column) >= keys.size())
        return 0;
    return keys[size_t(column)];
}

void ReadoutChooser::clickColumn(int column)
{
    int key = columnKey(column);
    if (key == 0)
        return;
    auto it = std::find_if(sortOrder_.begin(), sortOrder_.end(), [key](int k) { return k == key || k == -key; });
    if (it == sortOrder_.end())
        return;
    int flipped = -*it;
    // The keys before it move back one place; the keys after it stay.
    std::move_backward(sortOrder_.begin(), it, it + 1);
    sortOrder_[0] = flipped;
}

int ReadoutChooser::compareRows(size_t a, size_t b) const
{
    const ReadoutRow& x = rows_.at(a);
    const ReadoutRow& y = rows_.at(b);
    for (int key : sortOrder_) {
        int c = 0;
        switch (key < 0 ? -key : key) {
        case 1: c = (x.year > y.year) - (x.year < y.year); break;
        case 2: c = compareText(x.model, y.model); break;
        case 3: c = x.deviceCode.compare(y.deviceCode); break;
        case 4: c = x.shortName.compare(y.shortName); break;
        case 5: c = compareText(x.description, y.description); break;
        default: break;
        }
        c = sign(c);
        if (c != 0)
            return key < 0 ? -c : c;
    }
    return 0;
}

bool ReadoutChooser::insert(const std::vector<size_t>& rowPositions, long position, ParameterLists& lists)
{
    obd_.setCurrent(obd_.currentRecord(), entry_);
    if (!obd_.sourceReady(controlKey_))
        return false;
    for (size_t at : rowPositions) {
        const ReadoutRow& row = rows_.at(at);
        // The record index with this chooser's source address. Bits 24 to 31
        // carry that address, so the index is taken unsigned: a sign-extended
        // address of 80 to FF would read as "no index".
        int64_t index = int64_t(uint64_t(obd_.adjustCode(controlKey_, row.index)) & 0xFFFFFFFFu);
        obd_.setCurrent(index, entry_);
        std::string deviceCode, name, pcode;
        try {
            deviceCode = obd_.currentDeviceCode();
            name = obd_.currentDisplayNameUnits();
            pcode = obd_.currentCode(controlKey_);
        } catch (const std::out_of_range&) {
            continue;
        }
        lists.insertRow(position++, deviceCode, name, pcode);
    }
    return true;
}

} // namespace qalvo
