# How the batched packages are cut into batches, and the check that every
# cut a later change can make compiles (scripts/batch-check builds
# vn_batch_check). Needs VN_UNITY_BATCH.

# The files of srcs by folder, each folder's in name order: sets
# <prefix>_folders to the folders and <prefix>_<i> to the files of the i-th.
function(vn_batch_folders prefix srcs)
  set(folders)
  foreach(src ${srcs})
    get_filename_component(folder ${src} DIRECTORY)
    list(APPEND folders ${folder})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(i 0)
  foreach(folder ${folders})
    set(in_folder)
    foreach(src ${srcs})
      get_filename_component(dir ${src} DIRECTORY)
      if(dir STREQUAL folder)
        list(APPEND in_folder ${src})
      endif()
    endforeach()
    list(SORT in_folder)
    set(${prefix}_${i} ${in_folder} PARENT_SCOPE)
    math(EXPR i "${i} + 1")
  endforeach()
  set(${prefix}_folders ${folders} PARENT_SCOPE)
endfunction()

# The batches of a target: each folder's files, in order, in batches of
# VN_UNITY_BATCH; a batch never spans two folders. A file added to a folder
# (a command added to its group) then moves files between that folder's
# batches only, instead of shifting every batch after it in the package.
function(vn_batch_by_folder target)
  get_target_property(sources ${target} SOURCES)
  vn_batch_folders(f "${sources}")
  set(i 0)
  foreach(folder ${f_folders})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${folder})
    string(MAKE_C_IDENTIFIER "${rel}" group)
    set(k 0)
    foreach(src ${f_${i}})
      set(batch 0)
      if(VN_UNITY_BATCH GREATER 0)
        math(EXPR batch "${k} / ${VN_UNITY_BATCH}")
      endif()
      set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${group}_${batch}")
      math(EXPR k "${k} + 1")
    endforeach()
    math(EXPR i "${i} + 1")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# The batch check, syntax only: every source of a batched library, and
# apart every test file of it, in one batch, so that two files defining one
# file-local name fail wherever the batches fall; and then every batch that
# the folders' files can fall into.
#
# One batch of the whole package is not enough: a header can mean one thing
# or another by what came before it (a name it uses hidden by a closer one
# that a file defines), and an earlier file that includes it first hides
# the fault. A file added, moved or removed ahead of a folder's files shifts
# every boundary after it, and the shifts 0 to VN_UNITY_BATCH - 1 of the
# batches are every cut there can be: a batch of up to VN_UNITY_BATCH files
# from any of the folder's files on. Each file's batch, the one it starts,
# is checked in a unit of its own; the shorter ones that start at the same
# file need no unit of their own, as a unit is read front to back and each
# file in it checked against what comes before it: a batch that compiles,
# cut after one of its files, compiles. (What the compiler checks only at
# the end of a unit, a file-local function used but never defined or
# defined but never used, differs between the two only where a file needs
# a batch-mate, which compiling each file alone finds: scripts/solo-check.)
# That is a unit for each file, each file parsed VN_UNITY_BATCH times.
#
# Never part of the build itself, nor of compile_commands.json, and past
# the compiler cache (which keeps no result of a syntax check): a unit that
# passed leaves a mark instead (syntax_mark.sh), so that a check after a
# change compiles only the units that read a changed file.
add_custom_target(vn_batch_check)
set(vn_batches_dir ${CMAKE_CURRENT_LIST_DIR})
set(VN_BATCH_CHECK_JOBS 3 CACHE STRING "Whole packages checked at once (each needs up to 2 GB)")
cmake_host_system_information(RESULT vn_cores QUERY NUMBER_OF_PHYSICAL_CORES)
if(NOT vn_cores GREATER 0)
  set(vn_cores 1)
endif()
set(VN_BATCH_SHIFT_JOBS ${vn_cores} CACHE STRING "Batches of the batch check compiled at once (each needs up to 1 GB)")
set_property(GLOBAL APPEND PROPERTY JOB_POOLS vn_batch_check=${VN_BATCH_CHECK_JOBS}
  vn_batch_shift=${VN_BATCH_SHIFT_JOBS})
function(vn_batch_check_target name srcs deps options pool)
  add_library(${name} OBJECT EXCLUDE_FROM_ALL ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${deps})
  target_compile_options(${name} PRIVATE ${options} -fsyntax-only -fdiagnostics-plain-output)
  set_target_properties(${name} PROPERTIES EXPORT_COMPILE_COMMANDS OFF JOB_POOL_COMPILE ${pool}
    CXX_COMPILER_LAUNCHER ${vn_batches_dir}/syntax_mark.sh)
  add_dependencies(vn_batch_check ${name})
endfunction()
function(vn_batch_check name srcs deps options)
  vn_batch_check_target(${name} "${srcs}" "${deps}" "${options}" vn_batch_check)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_shifts)
  set(units)
  vn_batch_folders(f "${srcs}")
  set(i 0)
  foreach(folder ${f_folders})
    set(files ${f_${i}})
    list(LENGTH files n)
    set(size ${VN_UNITY_BATCH})
    set(starts ${n})
    if(NOT size GREATER 0)
      # One batch a folder: nothing shifts.
      set(size ${n})
      set(starts 1)
    endif()
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${folder})
    string(MAKE_C_IDENTIFIER "${rel}" group)
    foreach(start RANGE 0 ${starts})
      if(start EQUAL starts)
        break()
      endif()
      math(EXPR stop "${start} + ${size}")
      if(stop GREATER n)
        set(stop ${n})
      endif()
      set(text "// generated by cmake/batches.cmake: a batch of ${rel}\n")
      foreach(j RANGE ${start} ${stop})
        if(j EQUAL stop)
          break()
        endif()
        list(GET files ${j} src)
        string(APPEND text "#include \"${src}\"\n")
      endforeach()
      set(unit ${dir}/${group}_${start}.cpp)
      file(CONFIGURE OUTPUT ${unit} CONTENT "${text}" @ONLY)
      list(APPEND units ${unit})
    endforeach()
    math(EXPR i "${i} + 1")
  endforeach()
  vn_batch_check_target(${name}_shifts "${units}" "${deps}" "${options}" vn_batch_shift)
endfunction()
