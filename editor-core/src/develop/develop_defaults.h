#pragma once
// The settings a new or reset development starts from. They differ from the record's field defaults, which are
// what an old text without the key means (process 1, no lens correction), so they are a function of their own.
#include "develop/develop.h"

// A new development: the current process, the lens profile and chromatic aberration on, full capture sharpening.
Develop develop_default();
// `develop` reset: the new development's values, keeping its film-scan, dust and process settings.
Develop reset_develop(const Develop& develop);
