/*
 * Implements ArgParser by searching the stored vector in order: std::find finds the first exact
 * match, and each take call erases what it consumed, so a later lookup finds the next occurrence.
 * take_all calls take_value repeatedly until an occurrence is missing or an error occurs.
 */
#include "platform/process/args.hpp"

#include <algorithm>

#include "platform/text/unicode.hpp"

namespace kovra {

ArgParser::ArgParser(std::vector<std::string> args) : args_(std::move(args)) {}

bool ArgParser::contains(std::initializer_list<std::string_view> names) const {
  return std::any_of(args_.begin(), args_.end(), [&](const std::string& arg) {
    return std::find(names.begin(), names.end(), arg) != names.end();
  });
}

bool ArgParser::take_flag(std::string_view name) {
  const auto it = std::find(args_.begin(), args_.end(), name);
  if (it == args_.end()) return false;
  args_.erase(it);
  return true;
}

bool ArgParser::take_flag(std::string_view first, std::string_view second) {
  // The search stops at the first match: with {"-v", "--verbose"}, take_flag("-v", "--verbose")
  // removes only "-v".
  return take_flag(first) || take_flag(second);
}

Result<std::optional<std::string>> ArgParser::take_value(std::string_view name) {
  const auto it = std::find(args_.begin(), args_.end(), name);
  if (it == args_.end()) return std::optional<std::string>{};
  const auto value_it = std::next(it);
  if (value_it == args_.end()) {
    return Error{"the '" + std::string(name) + "' option doesn't have an associated value"};
  }
  // On this error nothing is erased; the name and its value both stay in the remaining arguments.
  if (!is_valid_utf8(*value_it)) return Error{"argument is not a UTF-8 string"};
  // The value is moved out before the erase, because the erase invalidates both iterators.
  std::string value = std::move(*value_it);
  args_.erase(it, std::next(value_it));
  return std::optional<std::string>{std::move(value)};
}

Result<std::vector<std::string>> ArgParser::take_all(std::string_view name) {
  std::vector<std::string> values;
  while (true) {
    auto value = take_value(name);
    // Values taken before the error are already erased from args_ and are lost along with the
    // list.
    if (!value) return Error{value.error()};
    if (!value->has_value()) return values;
    values.push_back(std::move(**value));
  }
}

std::string ArgParser::conversion_error(std::string_view value, std::string_view error) {
  return "failed to parse '" + std::string(value) + "': " + std::string(error);
}

}  // namespace kovra
