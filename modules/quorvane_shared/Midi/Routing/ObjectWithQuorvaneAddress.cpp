/*
 * Stores a new address between the owner's two notification hooks.
 */
#include "ObjectWithQuorvaneAddress.h"

void ObjectWithQuorvaneAddress::setAddress (const QuorvaneAddress& newAddress)
{
    quorvaneAddressAboutToChange();
    quorvaneAddress = newAddress;
    quorvaneAddressChanged();
}
