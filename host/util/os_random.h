#pragma once

#include <cstddef>
#include <string>

namespace quon {

// `byte_count` bytes from the kernel's random source, as lowercase hex.
std::string random_hex(std::size_t byte_count);

}  // namespace quon
