// The patched VST 3 client refuses a stream larger than the product can write; its figure for the
// plug-in's own part is given by the build and must be the blob's cap.
#include "HostStateBlob.h"

static_assert (VANTREL_MAXIMUM_HOST_STATE_SIZE == morvane::HostStateBlob::maximumSize,
               "the build's VANTREL_MAXIMUM_HOST_STATE_SIZE must be HostStateBlob::maximumSize");
