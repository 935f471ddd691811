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

# tandrel_tests(NAME DIR [DEPS ...])
# One GoogleTest executable from every .cpp in DIR, registered with CTest.
# Widgets run on Qt's offscreen platform.
function(tandrel_tests name dir)
  file(GLOB _srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE tandrel_test_main ${ARGN})
  # Cases of a table are named by their row's short name, not by its bytes.
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TANDREL_BUILD_DIR=${PROJECT_BINARY_DIR}"
               TIMEOUT 300)
endfunction()
