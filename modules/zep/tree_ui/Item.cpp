/*
 * Stores the row depth and gives the default height: 28 per nested row, plus 28.
 */
#include "Item.h"

namespace Zepsonic::ValueTreeUI
{

Item::Item (int depthOfRow)
    : depth (depthOfRow)
{
}

int Item::getHeightRequired()
{
    return lineHeight * childItems.size() + lineHeight;
}

} // namespace Zepsonic::ValueTreeUI
