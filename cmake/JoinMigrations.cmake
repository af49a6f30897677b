# Joins the migration files (FILES, already sorted) into the MIGRACOES resource of the
# program: the UTF-8 script (CRLF line ends) written beside OUT, and a C++ source OUT that
# takes its bytes, after a byte-order mark, with the assembler's .incbin. The source carries
# the script's size and digest, so a changed script always compiles again (a compiler cache
# hashes the source, not the file it takes).
set(_out "")
foreach(f ${FILES})
  file(READ ${f} _t)
  string(REPLACE "\r\n" "\n" _t "${_t}")
  if(NOT _t MATCHES "\n$")
    string(APPEND _t "\n")
  endif()
  string(APPEND _out "${_t}")
endforeach()
string(REPLACE "\n" "\r\n" _out "${_out}")
set(_tmp "${OUT}.txt")
file(WRITE ${_tmp} "${_out}")
file(SIZE ${_tmp} _n)
file(SHA256 ${_tmp} _digest)
file(WRITE ${OUT} "// Generated from core/migrations/*.sql: do not edit.\n#include <QByteArray>\n"
  "// Script: ${_n} bytes, SHA-256 ${_digest}.\n"
  "__asm__(\".section .rodata\\n\"\n"
  "        \".balign 16\\n\"\n"
  "        \".globl varejo_migracoes_script\\n\"\n"
  "        \".hidden varejo_migracoes_script\\n\"\n"
  "        \".type varejo_migracoes_script, @object\\n\"\n"
  "        \"varejo_migracoes_script:\\n\"\n"
  "        \".byte 0xef, 0xbb, 0xbf\\n\"\n"
  "        \".incbin \\\"${_tmp}\\\"\\n\"\n"
  "        \".byte 0\\n\"\n"
  "        \".size varejo_migracoes_script, ${_n} + 4\\n\"\n"
  "        \".previous\\n\");\n"
  "extern \"C\" const char varejo_migracoes_script[];\n"
  "QByteArray RecursoMigracoes() { return QByteArray::fromRawData(varejo_migracoes_script, ${_n} + 3); }\n")
