# Run at build time (cmake -P): stages the page with scripts/stage-ui and writes a C++
# source that embeds every staged file with the assembler's .incbin, so the bytes go into
# the executable without passing through the compiler as text.
#   -DSOURCE_DIR=<repository> -DSTAGE_DIR=<folder> -DOUTPUT=<generated .cpp>
#   -DFORMAT=elf|pe (the object format, which decides the read-only data section)

execute_process(COMMAND bash ${SOURCE_DIR}/scripts/stage-ui ${STAGE_DIR} RESULT_VARIABLE staged)
if(NOT staged EQUAL 0)
  message(FATAL_ERROR "staging the page failed")
endif()

if(FORMAT STREQUAL "pe")
  # COFF's assembler has no section stack; top-level assembly starts in .text.
  set(ENTER_SECTION [[.section .rdata,\"dr\"]])
  set(LEAVE_SECTION ".text")
else()
  set(ENTER_SECTION ".pushsection .rodata")
  set(LEAVE_SECTION ".popsection")
endif()

file(GLOB_RECURSE files RELATIVE ${STAGE_DIR} ${STAGE_DIR}/*)
list(SORT files)
set(asm "")
set(table "")
set(i 0)
foreach(f ${files})
  # The digest makes the source change with the file, so the embedded copy is rebuilt.
  file(SHA256 ${STAGE_DIR}/${f} digest)
  string(APPEND asm "    // ${digest}\n")
  string(APPEND asm "    \".balign 16\\n norva_ui_${i}: .incbin \\\"${STAGE_DIR}/${f}\\\"\\n norva_ui_${i}_end:\\n\"\n")
  string(APPEND table "    {\"${f}\", norva_ui_${i}, norva_ui_${i}_end},\n")
  string(APPEND decls "extern const char norva_ui_${i}[] asm(\"norva_ui_${i}\");\n")
  string(APPEND decls "extern const char norva_ui_${i}_end[] asm(\"norva_ui_${i}_end\");\n")
  math(EXPR i "${i} + 1")
endforeach()

set(content "// Generated from the staged page by cmake/embed_ui.cmake. Do not edit.
#include \"launcher/ui_module/ui_files.h\"

__asm__(\"${ENTER_SECTION}\\n\"
${asm}    \"${LEAVE_SECTION}\\n\");

${decls}
namespace norva::launcher {
namespace {
struct Entry { const char* path; const char* begin; const char* end; };
const Entry kEntries[] = {
${table}};
}  // namespace

std::map<std::string, std::string_view> uiFS() {
  std::map<std::string, std::string_view> tree;
  for (const Entry& e : kEntries) tree.emplace(e.path, std::string_view(e.begin, e.end - e.begin));
  return tree;
}
}  // namespace norva::launcher
")

# Rewrite only when something changed, so the launcher is not relinked for nothing.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL content)
  file(WRITE ${OUTPUT} "${content}")
endif()
