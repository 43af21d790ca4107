#include "setup/ConfigList.h"

#include <utility>

namespace qalvo {

void ConfigList::insertRow(long position, const std::string& deviceCode, const std::string& name,
                           const std::string& pcode)
{
    insert(position, ConfigRow{deviceCode, name, name, pcode});
}

void ConfigList::insert(long position, ConfigRow row)
{
    if (position < 0)
        position = 0;
    if (position > count())
        position = count();
    rows_.insert(rows_.begin() + position, std::move(row));
}

long ConfigList::moveUp(long row)
{
    if (!canMoveUp(row))
        return -1;
    std::swap(rows_[size_t(row)], rows_[size_t(row - 1)]);
    return row - 1;
}

long ConfigList::moveDown(long row)
{
    if (!canMoveDown(row))
        return -1;
    std::swap(rows_[size_t(row)], rows_[size_t(row + 1)]);
    return row + 1;
}

long ConfigList::remove(long row)
{
    if (row < 0 || row >= count())
        return -1;
    rows_.erase(rows_.begin() + row);
    if (rows_.empty())
        return -1;
    return row < count() ? row : count() - 1;
}

} // namespace qalvo
