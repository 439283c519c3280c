#pragma once
// The readers the open job cannot reach by itself: the application hands them in with each request.
#include "io/open_job.h"

// The PSD reader, with the photo catalog telling where the photos of raw layers lie now.
io::PsdReader app_psd_reader();

// The catalog's newest development saved for a photo fingerprint, asked under the catalog's lock; a failing
// lookup is no settings.
io::SavedDevelopLookup app_saved_develop_lookup();
