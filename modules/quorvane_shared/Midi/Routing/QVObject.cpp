/*
 * Binds each object to its application and kind; destruction invalidates outstanding weak
 * references.
 */
#include "QVObject.h"

namespace Quorvane
{

QVObject::QVObject (QuorvaneApp& application, int objectKind)
    : quorvaneApp (application), kind (objectKind)
{
}

QVObject::~QVObject()
{
    masterReference.clear();
}

} // namespace Quorvane
