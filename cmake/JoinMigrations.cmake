# Joins the migration files (FILES, already sorted) into the MIGRACOES resource of the
# program: a C++ source with the UTF-8 script (byte-order mark, CRLF line ends) as bytes.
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
file(READ ${_tmp} _hex HEX)
string(LENGTH "${_hex}" _len)
math(EXPR _n "${_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
file(WRITE ${OUT} "// Generated from core/migrations/*.sql: do not edit.\n#include <QByteArray>\n"
  "static const unsigned char kMigracoes[] = {0xef,0xbb,0xbf,${_bytes}0};\n"
  "QByteArray RecursoMigracoes() { return QByteArray::fromRawData(reinterpret_cast<const char*>(kMigracoes), ${_n} + 3); }\n")
