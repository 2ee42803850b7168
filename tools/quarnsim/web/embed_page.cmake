# Makes the page one document, its script, styles and uPlot inlined, and
# writes it as a C++ array of bytes (the page carries no text that C++
# quoting could break):
#   cmake -DPAGE_DIR=... -DUPLOT_DIR=... -DOUTPUT=... -P embed_page.cmake
cmake_minimum_required(VERSION 3.16)
file(READ ${PAGE_DIR}/panel.html page)
file(READ ${PAGE_DIR}/panel.css panel_css)
file(READ ${PAGE_DIR}/panel.js panel_js)
file(READ ${UPLOT_DIR}/dist/uPlot.min.css uplot_css)
file(READ ${UPLOT_DIR}/dist/uPlot.iife.min.js uplot_js)
file(READ ${UPLOT_DIR}/LICENSE uplot_license)
foreach(part panel_css panel_js uplot_css uplot_js uplot_license)
  string(TOUPPER ${part} marker)
  string(REPLACE "@${marker}@" "${${part}}" page "${page}")
endforeach()

# The SHA-256 of a text, in base64 as a Content-Security-Policy source names it.
function(sha256_source text out)
  string(SHA256 hex "${text}")
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" length)
  set(encoded "")
  foreach(at RANGE 0 63 6)
    math(EXPR left "${length} - ${at}")
    if(left GREATER 6)
      set(left 6)
    endif()
    string(SUBSTRING "${hex}" ${at} ${left} group)
    # A group of 1 to 3 bytes, made 24 bits: 2, 3 or 4 digits of 6 bits, the rest '='.
    math(EXPR value "(0x${group}) << (4 * (6 - ${left}))")
    math(EXPR digits "${left} / 2 + 1")
    foreach(shift 18 12 6 0)
      if(digits GREATER 0)
        math(EXPR index "(${value} >> ${shift}) & 63")
        string(SUBSTRING "${alphabet}" ${index} 1 digit)
        string(APPEND encoded "${digit}")
        math(EXPR digits "${digits} - 1")
      else()
        string(APPEND encoded "=")
      endif()
    endforeach()
  endforeach()
  set(${out} "'sha256-${encoded}'" PARENT_SCOPE)
endfunction()

# The page's own scripts and styles, each by its hash: the browser runs no
# other (quarnsim serve names them in its Content-Security-Policy).
foreach(tag script style)
  set(sources "")
  set(rest "${page}")
  while(TRUE)
    string(FIND "${rest}" "<${tag}>" start)
    if(start EQUAL -1)
      break()
    endif()
    string(LENGTH "<${tag}>" opening)
    math(EXPR start "${start} + ${opening}")
    string(SUBSTRING "${rest}" ${start} -1 rest)
    string(FIND "${rest}" "</${tag}>" end)
    string(SUBSTRING "${rest}" 0 ${end} content)
    sha256_source("${content}" source)
    list(APPEND sources "${source}")
    string(SUBSTRING "${rest}" ${end} -1 rest)
  endwhile()
  list(JOIN sources " " ${tag}_sources)
endforeach()

string(LENGTH "${page}" size)
string(HEX "${page}" hex)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE ${OUTPUT}.new "// Made by embed_page.cmake from tools/quarnsim/web/page and uPlot.\n"
  "#include \"panel_page.h\"\n\n"
  "const char kPanelPage[] = {${bytes}'\\0'};\n"
  "const std::size_t kPanelPageSize = ${size};\n"
  "const char kPanelPageScripts[] = \"${script_sources}\";\n"
  "const char kPanelPageStyles[] = \"${style_sources}\";\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
