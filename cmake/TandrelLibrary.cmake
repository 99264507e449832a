# tandrel_library(TARGET FOLDER [USES target...] [SOURCES file...])
#
# A static library made of the .cpp files of one source folder (its main.cpp,
# if any, belongs to a program and is left out). Its headers are included as
# "<folder name>/Header.h". The library publishes an include root that holds
# its own folder and nothing else, so code sees exactly the folders of the
# libraries it USES (and what those use in turn): an include of a folder the
# library may not use fails to compile. The allowed graph is drawn in
# docs/architecture.md.
function(tandrel_library target folder)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "" "USES;SOURCES")
  get_filename_component(folder ${folder} ABSOLUTE)
  get_filename_component(name ${folder} NAME)
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.h)
  list(REMOVE_ITEM sources ${folder}/main.cpp)
  add_library(${target} STATIC ${sources} ${ARG_SOURCES})
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${folder} ${root}/${name} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
  target_compile_features(${target} PUBLIC cxx_std_20)
  if(ARG_USES)
    target_link_libraries(${target} PUBLIC ${ARG_USES})
  endif()
endfunction()
