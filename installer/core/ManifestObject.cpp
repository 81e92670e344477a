/*
 * Gives the manifest record field-by-field equality, which operator!= uses as well.
 */
#include "installer/core/ManifestObject.h"

#include <tuple>

namespace
{
auto fieldsOf (const ManifestObject& o)
{
    // The tuple of references compares all eleven fields in order; a field added to the struct but
    // not listed here is ignored by ==.
    return std::tie (o.objectName,
                     o.objectPath,
                     o.isMainApplication,
                     o.isUninstaller,
                     o.visible,
                     o.allowUserPath,
                     o.installationOptional,
                     o.defaultSelection,
                     o.defaultInstallPath,
                     o.runPostInstall,
                     o.createUninstallBatScript);
}
} // namespace

bool ManifestObject::operator== (const ManifestObject& other) const
{
    return fieldsOf (*this) == fieldsOf (other);
}
