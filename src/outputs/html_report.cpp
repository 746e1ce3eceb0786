#include "outputs/outputs.h"

namespace zemo {

void append_html_text(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

std::string render_html_report(const RunDigest& digest) {
  std::string page = "<!DOCTYPE html>\n<html><body><p>";
  append_html_text(page, digest.data_file);
  page += "</p></body></html>\n";
  return page;
}

}  // namespace zemo
