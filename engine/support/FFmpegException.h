// The engine's own failure: carries only a message. Operations the host calls
// catch it and turn it into the component's LastError.
#pragma once

#include <stdexcept>
#include <string>

namespace ffe {

class FFmpegException : public std::runtime_error {
public:
    explicit FFmpegException(const std::string& message) : std::runtime_error(message) {}
};

} // namespace ffe
