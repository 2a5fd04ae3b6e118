#include "core/utf8.h"

#include <gtest/gtest.h>

namespace quon {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct DecodeCase {
  const char* label;
  std::string bytes;
  std::size_t limit;
  std::string text;
};
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.label; }

class LossyUtf8Prefix : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(LossyUtf8Prefix, ReplacesEachMaximalInvalidSubpartAndCountsScalars) {
  EXPECT_EQ(utf8::lossy_prefix(GetParam().bytes, GetParam().limit), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LossyUtf8Prefix,
    ::testing::Values(DecodeCase{"valid_mixed_widths", "a\xC3\xA9\xE2\x9C\x93\xF0\x9F\x8E\xB2", 10,
                                 "a\xC3\xA9\xE2\x9C\x93\xF0\x9F\x8E\xB2"},
                      DecodeCase{"limit_counts_scalars_not_bytes", "\xC3\xA9\xC3\xA9\xC3\xA9", 2,
                                 "\xC3\xA9\xC3\xA9"},
                      DecodeCase{"limit_zero", "abc", 0, ""},
                      DecodeCase{"lone_continuation_bytes", "\x80\x80x", 10, R + R + "x"},
                      DecodeCase{"invalid_lead_bytes", "\xC0\xC1\xF5\xFF", 10, R + R + R + R},
                      DecodeCase{"truncated_three_byte_sequence_is_one_replacement",
                                 "\xE2\x9C"
                                 "a",
                                 10, R + "a"},
                      DecodeCase{"truncated_at_end", "a\xF0\x9F\x8E", 10, "a" + R},
                      DecodeCase{"overlong_three_byte", "\xE0\x80\x80", 10, R + R + R},
                      DecodeCase{"surrogate", "\xED\xA0\x80", 10, R + R + R},
                      DecodeCase{"beyond_unicode", "\xF4\x90\x80\x80", 10, R + R + R + R},
                      DecodeCase{"replacement_counts_towards_limit", "\xFF" + std::string(300, 'b'), 200,
                                 R + std::string(199, 'b')}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace quon
