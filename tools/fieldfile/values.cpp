#include "tools/fieldfile/values.hpp"

namespace fieldfile {

void append_decimal_line(std::string& out, const words& w) {
  char text[decimal_256_room + 1];  // the digits and a line feed
  char* end = write_decimal_256(text, w);
  *end++ = '\n';
  out.append(text, end);
}

}  // namespace fieldfile
