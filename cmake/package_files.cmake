# Files that the packages ship in a form made from the sources, written at
# install time into OUTPUT_DIR (cmake/install.cmake runs this script with
# cmake -P and installs what it writes):
#   cmake -DSOURCE_DIR=<tree> -DOUTPUT_DIR=<dir> -DKIND=debian|windows [-DGZIP=<gzip>] -P package_files.cmake
#
# debian:
#   fenmar.1.gz, check_fenmar.1.gz, fenmar-textfile.1.gz
#                         the manual pages, gzip -9n (no name, no time stamp)
#   changelog.Debian.gz   packaging/debian/changelog, the same way
#   copyright             the machine-readable Debian copyright file, its
#                         licence text taken from LICENSE
#   fenmar.cfg            the README's first watch list (the indented block
#                         with a PATH= line under "## A first fenmar.cfg")
# windows, each with CR LF line ends, as Notepad wants them:
#   README.md, WINDOWS.txt
#   fenmar.cfg            packaging/fenmar-windows.cfg, a first list without
#                         a PATH= line, for the folder given on the command line
#   LICENSE.txt           LICENSE
cmake_minimum_required(VERSION 3.20)

file(MAKE_DIRECTORY "${OUTPUT_DIR}")

function(read_lf path out)
  file(READ "${path}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(gzip_to source target)
  execute_process(COMMAND "${GZIP}" -9n -c "${source}" OUTPUT_FILE "${target}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip of ${source} failed: ${result}")
  endif()
endfunction()

if(KIND STREQUAL "debian")
  if(NOT GZIP)
    message(FATAL_ERROR "package_files.cmake: GZIP is not set (gzip is needed for the Debian package)")
  endif()
  foreach(page IN ITEMS fenmar check_fenmar fenmar-textfile)
    gzip_to("${SOURCE_DIR}/doc/${page}.1" "${OUTPUT_DIR}/${page}.1.gz")
  endforeach()
  gzip_to("${SOURCE_DIR}/packaging/debian/changelog" "${OUTPUT_DIR}/changelog.Debian.gz")

  # copyright: the header and Files paragraph, then the licence text as
  # the format wants it: every line indented by one blank, an empty line
  # written as " .".
  read_lf("${SOURCE_DIR}/LICENSE" license)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" holder_line "${license}")
  if(NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "LICENSE has no Copyright (c) line")
  endif()
  set(holder "${CMAKE_MATCH_1}")
  # The licence proper: the text after the copyright line.
  string(FIND "${license}" "${holder_line}" at)
  string(LENGTH "${holder_line}" length)
  math(EXPR at "${at} + ${length}")
  string(SUBSTRING "${license}" ${at} -1 body)
  string(STRIP "${body}" body)
  string(REPLACE "\n\n" "\n.\n" body "${body}")
  string(REPLACE "\n" "\n " body " ${body}")
  file(WRITE "${OUTPUT_DIR}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: fenmar
Upstream-Contact: Fenmar developers <fenmar-dev@example.org>

Files: *
Copyright: ${holder}
License: Expat
${body}
")

  # The first watch list of the README.
  # Read line by line, a ";" (a comment in a list, a list separator to
  # CMake) held as the unit separator meanwhile.
  string(ASCII 31 semicolon)
  read_lf("${SOURCE_DIR}/README.md" readme)
  string(REPLACE ";" "${semicolon}" readme "${readme}")
  string(REPLACE "\n" ";" lines "${readme}")
  set(in_section FALSE)
  set(block "")
  set(list_text "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ")
      if(in_section)
        break()
      endif()
      if(line STREQUAL "## A first fenmar.cfg")
        set(in_section TRUE)
      endif()
    elseif(in_section)
      if(line MATCHES "^    (.*)$")
        string(APPEND block "${CMAKE_MATCH_1}\n")
      else()
        if(block MATCHES "(^|\n)PATH=")
          set(list_text "${block}")
          break()
        endif()
        set(block "")
      endif()
    endif()
  endforeach()
  string(REPLACE "${semicolon}" ";" list_text "${list_text}")
  if(list_text STREQUAL "")
    message(FATAL_ERROR "README.md: no watch list (an indented block with PATH=) under \"## A first fenmar.cfg\"")
  endif()
  file(WRITE "${OUTPUT_DIR}/fenmar.cfg" "${list_text}")
elseif(KIND STREQUAL "windows")
  foreach(pair IN ITEMS README.md:README.md packaging/WINDOWS.txt:WINDOWS.txt
                        packaging/fenmar-windows.cfg:fenmar.cfg LICENSE:LICENSE.txt)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 name)
    read_lf("${SOURCE_DIR}/${source}" text)
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "${OUTPUT_DIR}/${name}" "${text}")
  endforeach()
else()
  message(FATAL_ERROR "package_files.cmake: KIND must be debian or windows, not '${KIND}'")
endif()
