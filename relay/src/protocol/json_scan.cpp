#include "protocol/json_scan.hpp"

#include <cstdint>

namespace quon::relay {
namespace {

constexpr int kMaxDepth = 64;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A recursive-descent checker over `text`; each method advances `at` past what it accepted.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::optional<std::vector<JsonMember>> topLevelObject() {
    std::vector<JsonMember> members;
    skipSpace();
    if (!object(1, &members)) return std::nullopt;
    skipSpace();
    if (at_ != text_.size()) return std::nullopt;
    return members;
  }

  bool stringToken() {
    if (!take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') continue;
      if (at_ >= text_.size()) return false;
      const char escaped = text_[at_++];
      if (escaped == 'u') {
        for (int i = 0; i < 4; ++i)
          if (at_ >= text_.size() || !isHex(text_[at_++])) return false;
      } else if (std::string_view("\"\\/bfnrt").find(escaped) == std::string_view::npos) {
        return false;
      }
    }
    return false;
  }

  bool atEnd() const { return at_ == text_.size(); }

 private:
  bool value(int depth) {
    skipSpace();
    if (at_ >= text_.size()) return false;
    switch (text_[at_]) {
      case '{':
        return object(depth + 1, nullptr);
      case '[':
        return array(depth + 1);
      case '"':
        return stringToken();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  bool object(int depth, std::vector<JsonMember>* members) {
    if (depth > kMaxDepth || !take('{')) return false;
    skipSpace();
    if (take('}')) return true;
    for (;;) {
      skipSpace();
      const std::size_t keyStart = at_;
      if (!stringToken()) return false;
      const auto key = text_.substr(keyStart, at_ - keyStart);
      skipSpace();
      if (!take(':')) return false;
      skipSpace();
      const std::size_t valueStart = at_;
      if (!value(depth)) return false;
      if (members) members->push_back({key, text_.substr(valueStart, at_ - valueStart)});
      skipSpace();
      if (take('}')) return true;
      if (!take(',')) return false;
    }
  }

  bool array(int depth) {
    if (depth > kMaxDepth || !take('[')) return false;
    skipSpace();
    if (take(']')) return true;
    for (;;) {
      if (!value(depth)) return false;
      skipSpace();
      if (take(']')) return true;
      if (!take(',')) return false;
    }
  }

  bool number() {
    take('-');
    if (take('0')) {
      // no leading zeros
    } else if (at_ < text_.size() && text_[at_] >= '1' && text_[at_] <= '9') {
      digits();
    } else {
      return false;
    }
    if (take('.') && !digits()) return false;
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    return true;
  }

  bool digits() {
    const std::size_t start = at_;
    while (at_ < text_.size() && isDigit(text_[at_])) ++at_;
    return at_ > start;
  }

  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  void skipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

void appendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::uint32_t hexValue(std::string_view four) {
  std::uint32_t value = 0;
  for (char c : four)
    value = value * 16 + static_cast<std::uint32_t>(isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
  return value;
}

}  // namespace

std::optional<std::vector<JsonMember>> scanJsonObject(std::string_view text) {
  return Scanner(text).topLevelObject();
}

std::optional<std::string_view> memberValue(const std::vector<JsonMember>& members, std::string_view name) {
  const auto named = [name](std::string_view key) {
    if (key.find('\\') == std::string_view::npos)
      return key.size() == name.size() + 2 && key.substr(1, name.size()) == name;
    return jsonStringValue(key) == name;
  };
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (named(it->key)) return it->value;
  return std::nullopt;
}

std::optional<std::string> jsonStringValue(std::string_view token) {
  Scanner scanner(token);
  if (!scanner.stringToken() || !scanner.atEnd()) return std::nullopt;
  const auto inner = token.substr(1, token.size() - 2);
  if (inner.find('\\') == std::string_view::npos) return std::string(inner);
  std::string out;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] != '\\') {
      out += inner[i];
      continue;
    }
    const char escaped = inner[++i];
    switch (escaped) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        std::uint32_t code = hexValue(inner.substr(i + 1, 4));
        i += 4;
        // A surrogate pair written as two escapes; a lone surrogate becomes U+FFFD.
        if (code >= 0xD800 && code <= 0xDBFF && inner.substr(i + 1, 2) == "\\u") {
          const std::uint32_t low = hexValue(inner.substr(i + 3, 4));
          if (low >= 0xDC00 && low <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
          }
        }
        if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
        appendUtf8(out, code);
        break;
      }
      default:
        out += escaped;  // " \ /
    }
  }
  return out;
}

std::string jsonQuoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += "\\u00";
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace quon::relay
