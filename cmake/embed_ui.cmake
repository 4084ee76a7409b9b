# Run at build time (cmake -P): stages a page with its staging script (scripts/stage-ui by
# default) and writes a C++ source that embeds every staged file with the assembler's
# .incbin, so the bytes go into the executable without passing through the compiler as text.
#   -DSOURCE_DIR=<repository> -DSTAGE_DIR=<folder> -DOUTPUT=<generated .cpp>
#   -DFORMAT=elf|pe (the object format, which decides the read-only data section)
# and, for a tree other than the launcher's page, what the generated source defines:
#   -DSTAGE_SCRIPT=scripts/<name> -DHEADER=<its header> -DSYMBOL=<assembler label prefix>
#   -DNAMESPACE=<C++ namespace> -DFUNCTION=<the tree's function>

if(NOT STAGE_SCRIPT)
  set(STAGE_SCRIPT scripts/stage-ui)
  set(HEADER launcher/ui_module/ui_files.h)
  set(SYMBOL norva_ui)
  set(NAMESPACE norva::launcher)
  set(FUNCTION uiFS)
endif()

execute_process(COMMAND bash ${SOURCE_DIR}/${STAGE_SCRIPT} ${STAGE_DIR} RESULT_VARIABLE staged)
if(NOT staged EQUAL 0)
  message(FATAL_ERROR "staging with ${STAGE_SCRIPT} failed")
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
  string(APPEND asm "    \".balign 16\\n ${SYMBOL}_${i}: .incbin \\\"${STAGE_DIR}/${f}\\\"\\n ${SYMBOL}_${i}_end:\\n\"\n")
  string(APPEND table "    {\"${f}\", ${SYMBOL}_${i}, ${SYMBOL}_${i}_end},\n")
  string(APPEND decls "extern const char ${SYMBOL}_${i}[] asm(\"${SYMBOL}_${i}\");\n")
  string(APPEND decls "extern const char ${SYMBOL}_${i}_end[] asm(\"${SYMBOL}_${i}_end\");\n")
  math(EXPR i "${i} + 1")
endforeach()

set(content "// Generated from the staged page by cmake/embed_ui.cmake. Do not edit.
#include \"${HEADER}\"

__asm__(\"${ENTER_SECTION}\\n\"
${asm}    \"${LEAVE_SECTION}\\n\");

${decls}
namespace ${NAMESPACE} {
namespace {
struct Entry { const char* path; const char* begin; const char* end; };
const Entry kEntries[] = {
${table}};
}  // namespace

std::map<std::string, std::string_view> ${FUNCTION}() {
  std::map<std::string, std::string_view> tree;
  for (const Entry& e : kEntries) tree.emplace(e.path, std::string_view(e.begin, e.end - e.begin));
  return tree;
}
}  // namespace ${NAMESPACE}
")

# Rewrite only when something changed, so the launcher is not relinked for nothing.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL content)
  file(WRITE ${OUTPUT} "${content}")
endif()
