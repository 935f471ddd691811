# Helpers shared by every folder's CMakeLists.txt.

# tandrel_library(NAME DIR [DEPS ...])
# One library from every .cpp under DIR (recursively), main.cpp aside. Sources are globbed so
# that adding a file needs no edit here.
function(tandrel_library name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  file(GLOB_RECURSE _hdrs CONFIGURE_DEPENDS "${dir}/*.h")
  # A program's entry (main.cpp) is not part of its library.
  list(FILTER _srcs EXCLUDE REGEX "/main\\.cpp$")
  if(_srcs)
    add_library(${name} STATIC ${_srcs} ${_hdrs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARGN})
    target_compile_options(${name} PRIVATE -Wall -Wextra)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# tandrel_tests(NAME DIR [DEPS ...] [TIMEOUT SECONDS])
# One GoogleTest executable from every .cpp in DIR, registered with CTest.
# Widgets run on Qt's offscreen platform. Each case is stopped after
# SECONDS (300 by default): a hang, never a busy machine.
function(tandrel_tests name dir)
  cmake_parse_arguments(PARSE_ARGV 2 _arg "" "TIMEOUT" "")
  if(NOT _arg_TIMEOUT)
    set(_arg_TIMEOUT 300)
  endif()
  file(GLOB _srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE tandrel_test_main ${_arg_UNPARSED_ARGUMENTS})
  tandrel_discover_tests(${name} ${_arg_TIMEOUT})
endfunction()

# tandrel_discover_tests(TARGET TIMEOUT [PROPERTY VALUE ...])
# Registers the GoogleTest cases of TARGET with CTest, on Qt's offscreen
# platform. A suite whose name begins with "Machine" plants what every
# other test would meet (a Samba user share): CTest runs each of its cases
# alone. Each value is one word: GoogleTest's module splits a list into
# words, each read as a property.
function(tandrel_discover_tests target timeout)
  foreach(seul IN ITEMS FALSE TRUE)
    if(seul)
      set(filtre "Machine*")
    else()
      set(filtre "-Machine*")
    endif()
    # Cases of a table are named by their row's short name, not by its bytes.
    gtest_discover_tests(${target}
      DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER ${filtre}
      PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT ${timeout} RUN_SERIAL ${seul} ${ARGN})
  endforeach()
endfunction()
