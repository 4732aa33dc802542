// The file selector, headless.
#include "platform/vstgui/vstgui.h"

CFileSelector::CFileSelector(void* ptr) : ptr(ptr) {}

CFileSelector::~CFileSelector() = default;

// Only records the request; no dialog is shown, and 0 is the cancelled answer.
long CFileSelector::run(VstFileSelect* request) {
    vstFileSelect = request;
    return 0;
}
