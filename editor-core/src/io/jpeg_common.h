#pragma once
// libjpeg's error manager as a long jump back into the caller with the library's message kept.
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <string>

struct JpegErrorState {
  jpeg_error_mgr mgr{};
  std::jmp_buf jump;
  std::string message;
};

// Installs the handlers on state and returns the manager for cinfo.err.
jpeg_error_mgr* jpeg_error_setup(JpegErrorState* state);
