# The operator's guide, from its one source (docs/guide.txt), as the plain
# text VORN.TXT of the Windows package (CR LF line ends) and as the man page
# vorn(1):
#   cmake -DSOURCE=docs/guide.txt -DVERSION=2.0.0 -DTEXT=VORN.TXT -DMAN=vorn.1 -P cmake/guide.cmake
#
# The source is plain text at most 72 columns wide (the man page indents it):
#   a line at column 0                a section heading
#   lines indented by 2               a paragraph; a blank line ends it
#   "  - " and lines indented by 4    an item of a list and its continuation
#   lines indented by 6 or more       a command or a table, kept as it stands
cmake_minimum_required(VERSION 3.25)

file(READ "${SOURCE}" guide)

# The text: a title line, then the source as it stands.
set(title "vorn ${VERSION}: the operator's guide")
string(REPLACE "\n" "\r\n" text "${title}\n\n${guide}")
file(WRITE "${TEXT}" "${text}")

# The man page. The source is split into lines through a CMake list: the
# characters a list treats specially stand in for themselves meanwhile.
string(REPLACE ";" "@semicolon@" guide "${guide}")
string(REPLACE "[" "@open@" guide "${guide}")
string(REPLACE "]" "@close@" guide "${guide}")
string(REPLACE "\n" ";" lines "${guide}")

# One line of text as roff reads it: a backslash is escaped, and so is the
# hyphen of an option (--preview, -p), which is a minus sign, not a hyphen; a
# leading dot or quote is not taken for a request.
function(roff out line)
  string(REPLACE "\\" "\\e" line "${line}")
  string(REPLACE "--" "\\-\\-" line "${line}")
  string(REGEX REPLACE "(^|[ (|])-([a-z ])" "\\1\\\\-\\2" line "${line}")
  if(line MATCHES "^[.']")
    set(line "\\&${line}")
  endif()
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

# Left-aligned and not hyphenated, as the text is.
set(man ".TH VORN 1 \"\" \"vorn ${VERSION}\" \"Operator's guide\"\n.ad l\n.nh\n")
set(mode heading)  # what the last line was: heading, paragraph, item, literal
set(blank FALSE)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    set(blank TRUE)
    continue()
  endif()
  string(REGEX MATCH "^ +" spaces "${line}")
  string(LENGTH "${spaces}" indent)
  if(indent GREATER_EQUAL 6)
    if(NOT mode STREQUAL literal)
      string(APPEND man ".RS 4\n.nf\n")
    endif()
    string(SUBSTRING "${line}" 6 -1 kept)
    roff(kept "${kept}")
    string(APPEND man "${kept}\n")
    set(mode literal)
  else()
    if(mode STREQUAL literal)
      string(APPEND man ".fi\n.RE\n")
    endif()
    string(STRIP "${line}" words)
    if(indent EQUAL 0)
      roff(words "${words}")
      string(APPEND man ".SH ${words}\n")
      set(mode heading)
    elseif(words MATCHES "^- ")
      string(SUBSTRING "${words}" 2 -1 words)
      roff(words "${words}")
      string(APPEND man ".IP \\(bu 2\n${words}\n")
      set(mode item)
    elseif(indent EQUAL 4 AND NOT blank)
      roff(words "${words}")
      string(APPEND man "${words}\n")
    else()
      if(blank OR NOT mode STREQUAL paragraph)
        string(APPEND man ".PP\n")
      endif()
      roff(words "${words}")
      string(APPEND man "${words}\n")
      set(mode paragraph)
    endif()
  endif()
  set(blank FALSE)
endforeach()
if(mode STREQUAL literal)
  string(APPEND man ".fi\n.RE\n")
endif()
string(REPLACE "@semicolon@" ";" man "${man}")
string(REPLACE "@open@" "[" man "${man}")
string(REPLACE "@close@" "]" man "${man}")
file(WRITE "${MAN}" "${man}")
