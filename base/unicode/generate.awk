# Turns the Unicode Character Database's UnicodeData.txt into the C++ tables of
# base/unicode.cpp: the simple lower- and upper-case mappings and the ranges of printable characters
# (letters, marks, numbers, punctuation and symbols). Plain POSIX awk: no extensions.
BEGIN { FS = ";"; nlow = 0; nup = 0; nprint = 0; open_start = -1; last = -2 }

function hex(s,    i, n, c) {
  n = 0
  for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789ABCDEF", toupper(substr(s, i, 1))) - 1
  return n
}

function printable(cat) { return cat ~ /^[LMNPS]/ }

function add_printable(lo, hi) {
  if (nprint > 0 && lo == phi[nprint - 1] + 1) { phi[nprint - 1] = hi; return }
  plo[nprint] = lo; phi[nprint] = hi; nprint++
}

{
  cp = hex($1)
  if ($2 ~ /, First>$/) { open_start = cp; next }
  if ($2 ~ /, Last>$/) {
    if (printable($3)) add_printable(open_start, cp)
    next
  }
  if (printable($3)) add_printable(cp, cp)
  if ($14 != "") { lcp[nlow] = cp; lto[nlow] = hex($14); nlow++ }
  if ($13 != "") { ucp[nup] = cp; uto[nup] = hex($13); nup++ }
}

END {
  print "// Generated from UnicodeData.txt by base/unicode/generate.awk. Do not edit."
  print "#include \"base/unicode_tables.h\""
  print "namespace norva::unicode_tables {"
  print "const CodeMapping kLowerCase[] = {"
  for (i = 0; i < nlow; i++) printf "  {0x%X, 0x%X},\n", lcp[i], lto[i]
  print "};"
  printf "const std::size_t kLowerCaseCount = %d;\n", nlow
  print "const CodeMapping kUpperCase[] = {"
  for (i = 0; i < nup; i++) printf "  {0x%X, 0x%X},\n", ucp[i], uto[i]
  print "};"
  printf "const std::size_t kUpperCaseCount = %d;\n", nup
  print "const CodeRange kPrintable[] = {"
  for (i = 0; i < nprint; i++) printf "  {0x%X, 0x%X},\n", plo[i], phi[i]
  print "};"
  printf "const std::size_t kPrintableCount = %d;\n", nprint
  print "}  // namespace norva::unicode_tables"
}
