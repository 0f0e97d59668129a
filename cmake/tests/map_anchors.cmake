# Checks the routes of ARCHITECTURE.md. A step of a route is written as
# `file` `function`: the file must define the function (a line that starts
# a definition: not indented, the name followed by its opening parenthesis,
# no closing semicolon), and the function of the step before it must lead
# to it. It leads there by a call, when its body (up to the first line that
# is a lone closing brace) calls the function by its last name; or by a
# message, when the map writes message `NAME` between the two steps and
# both bodies name it (the sender posts or sends it, the receiver takes
# it). A function the route only mentions, off the chain, is written as
# `function` in `file` and must be defined there. A route whose function
# moved, was renamed or no longer calls the next fails here instead of
# quietly pointing at the wrong code.
#
#   cmake -DROOT=<source folder> -DMAP=<page> -P map_anchors.cmake

# Sets `${out}` to the body of NAME's definition in PATH (from its first
# line to the first lone closing brace after it), or to "" when PATH does
# not define it.
function(definition_body path name out)
  set(${out} "" PARENT_SCOPE)
  if(NOT EXISTS "${ROOT}/${path}")
    return()
  endif()
  # Split into lines by hand: a semicolon or a square bracket of the code
  # would otherwise split or join CMake's list elements.
  file(READ "${ROOT}/${path}" text)
  string(REPLACE ";" "@semicolon@" text "${text}")
  string(REPLACE "[" "@open@" text "${text}")
  string(REPLACE "]" "@close@" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(body "")
  set(inside FALSE)
  foreach(line IN LISTS lines)
    if(inside)
      string(APPEND body "${line}\n")
      if(line STREQUAL "}")
        break()
      endif()
    elseif(line MATCHES "^[A-Za-z_].*[ *&(,]${name} *\\(" OR line MATCHES "^${name} *\\(")
      if(NOT line MATCHES "@semicolon@[ ]*$")
        set(inside TRUE)
        set(body "${line}\n")
      endif()
    endif()
  endforeach()
  set(${out} "${body}" PARENT_SCOPE)
endfunction()

set(failures 0)
macro(failure text)
  message(SEND_ERROR "${text}")
  math(EXPR failures "${failures} + 1")
endmacro()

file(READ "${MAP}" page)
string(REGEX REPLACE "[ \n]+" " " page "${page}")
# A semicolon would split the page's pieces as CMake lists; none is part of
# a step.
string(REPLACE ";" "," page "${page}")

# Mentions: defined where the map says.
string(REGEX MATCHALL "`[A-Za-z_][A-Za-z0-9_:]*` in `[A-Za-z0-9_/.]+\\.(cpp|h)`" mentions "${page}")
foreach(mention IN LISTS mentions)
  string(REGEX REPLACE "^`([^`]+)` in `([^`]+)`$" "\\1" name "${mention}")
  string(REGEX REPLACE "^`([^`]+)` in `([^`]+)`$" "\\2" path "${mention}")
  definition_body("${path}" "${name}" body)
  if(body STREQUAL "")
    failure("${path}: defines no ${name} (mentioned as ${mention})")
  endif()
endforeach()

# The routes: each from its heading to the next heading.
string(REGEX MATCHALL "## Route [0-9]+:[^#]*" routes "${page}")
list(LENGTH routes routeCount)
if(routeCount LESS 2)
  message(FATAL_ERROR "${MAP}: only ${routeCount} routes found")
endif()
set(count 0)
foreach(route IN LISTS routes)
  string(REGEX MATCH "^## Route [0-9]+" title "${route}")
  string(REGEX MATCHALL "`[A-Za-z0-9_/.]+\\.(cpp|h)` `[A-Za-z_][A-Za-z0-9_:]*`|message `[A-Za-z_][A-Za-z0-9_]*`"
    tokens "${route}")
  set(previousName "")
  set(previousBody "")
  set(messages "")
  set(steps 0)
  foreach(token IN LISTS tokens)
    if(token MATCHES "^message `([^`]+)`$")
      list(APPEND messages "${CMAKE_MATCH_1}")
      continue()
    endif()
    string(REGEX REPLACE "^`([^`]+)` `([^`]+)`$" "\\1" path "${token}")
    string(REGEX REPLACE "^`([^`]+)` `([^`]+)`$" "\\2" name "${token}")
    math(EXPR steps "${steps} + 1")
    math(EXPR count "${count} + 1")
    definition_body("${path}" "${name}" body)
    if(NOT EXISTS "${ROOT}/${path}")
      failure("${title}: ${path}: no such file (step ${name})")
    elseif(body STREQUAL "")
      failure("${title}: ${path}: defines no ${name}")
    elseif(NOT previousName STREQUAL "")
      if(messages)
        foreach(messageName IN LISTS messages)
          if(NOT previousBody MATCHES "${messageName}")
            failure("${title}: ${previousName} does not send message ${messageName} on to ${name}")
          endif()
          if(NOT body MATCHES "${messageName}")
            failure("${title}: ${name} does not take message ${messageName} from ${previousName}")
          endif()
        endforeach()
      else()
        string(REGEX REPLACE "^.*:" "" shortName "${name}")
        if(NOT previousBody MATCHES "(^|[^A-Za-z0-9_])${shortName} *\\(")
          failure("${title}: ${previousName} does not call ${name}, the next step")
        endif()
      endif()
    endif()
    set(previousName "${name}")
    set(previousBody "${body}")
    set(messages "")
  endforeach()
  if(steps LESS 4)
    failure("${title}: only ${steps} steps found; its steps lost their `file` `function` form")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} checks of ${MAP} do not hold")
endif()
message(STATUS "${count} steps in ${routeCount} routes of ${MAP} hold, each led to by the step before it")
