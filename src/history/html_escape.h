// Text made safe for the history page: for HTML text and attribute values, and as JSON
// strings that sit inside a <script> element. Invalid UTF-8 becomes U+FFFD in both.
#pragma once

#include <string>
#include <string_view>

namespace rowprobe::history {

// Appends text with & < > " ' as character references; control characters other than tab,
// line feed and carriage return become U+FFFD.
void appendHtmlText(std::string& out, std::string_view text);

// Appends text as a quoted JSON string that also cannot end or open anything in a <script>
// element: < > & and U+2028, U+2029 are written as \u escapes.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace rowprobe::history
