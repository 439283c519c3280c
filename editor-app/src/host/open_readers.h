#pragma once
// The readers the open job cannot reach by itself: the application hands them in with each request.
#include "io/open_job.h"

// The PSD reader, with the photo catalog telling where the photos of raw layers lie now.
io::PsdReader app_psd_reader();
