#pragma once

// Mix-in through which an object (a connector) carries its QuorvaneAddress. Owned by the
// object that derives from it; the address is set and read on the owner's thread.

#include "QuorvaneAddress.h"

class ObjectWithQuorvaneAddress
{
public:
    ObjectWithQuorvaneAddress() = default;
    explicit ObjectWithQuorvaneAddress (const QuorvaneAddress& initialAddress)
        : quorvaneAddress (initialAddress) {}
    virtual ~ObjectWithQuorvaneAddress() = default;

    /** Calls quorvaneAddressAboutToChange, stores the address, then calls quorvaneAddressChanged. */
    virtual void setAddress (const QuorvaneAddress& newAddress);
    virtual QuorvaneAddress getAddress() const { return quorvaneAddress; }

    virtual void quorvaneAddressChanged() {}
    virtual void quorvaneAddressAboutToChange() {}

private:
    QuorvaneAddress quorvaneAddress;
};
