// How the POSIX layer says why a call failed, for a person to read.
#pragma once

#include <cstring>
#include <string>

namespace posix_layer {

/// Says `text`, when the caller asked why.
inline void Say(std::string* reason, const char* text) {
  if (reason != nullptr) *reason = text;
}

/// Says the OS's words for `error`, when the caller asked why.
inline void SayError(std::string* reason, int error) {
  if (reason != nullptr) *reason = std::strerror(error);
}

}  // namespace posix_layer
