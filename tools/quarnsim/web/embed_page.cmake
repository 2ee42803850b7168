# Makes the page one document, its script, styles and uPlot inlined, and
# writes it as a C++ array of bytes (the page carries no text that C++
# quoting could break):
#   cmake -DPAGE_DIR=... -DUPLOT_DIR=... -DOUTPUT=... -P embed_page.cmake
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
string(LENGTH "${page}" size)
string(HEX "${page}" hex)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE ${OUTPUT}.new "// Made by embed_page.cmake from tools/quarnsim/web/page and uPlot.\n"
  "#include \"panel_page.h\"\n\n"
  "const char kPanelPage[] = {${bytes}'\\0'};\n"
  "const std::size_t kPanelPageSize = ${size};\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
