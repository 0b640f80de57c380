# Read by ctest: registers one test per GoogleTest suite of a test program,
# each running that suite's cases in one process. Starting a sanitized test
# program costs more than most of its cases, so a process per case would
# spend most of the run starting programs. The suite list is read from the
# program and kept beside it until the program changes.

# Suites known to run long, with their seconds under the sanitizers. ctest
# starts tests of higher COST first; without the cost data of an earlier run
# (a fresh clone) it would start them in list order, and a long suite started
# last stretches the whole run. Data of an earlier run, where it exists,
# takes precedence. Suites not named here cost nothing extra; name a suite
# here when it takes more than a few seconds. Where a suite mostly waits (the
# network scenarios) its figure is the default build's.
set(inkhost_slow_suites
  wardex:RelayTest=95
  toolsupport:ToolsOnBadInput=90
  jobkeep:QueueProgram=76
  wardex:RouterTest=70
  wardex:WardexntTest=33
  platform:ServiceAdditionsTest=30
  wardex:AgentPairTest=27
  statwin:JobWatcherTest=19
  statwin:MonitoredPrinting=15
  wardex:ReliabilityTest=14
  statwin:ProgressView=12
  wardex:AgentCoreTest=12
  statwin:PrintServerTest=11
  vigilhub:Dispatcher=10
  replaycore:PrintDocumentTest=22
  replaycore:EndToEndTest=19
  spooler:TakeoverTest=17
  replaycore:PhotoEndToEndTest=16
  jobkeep:EndToEnd=14
  jobkeep:RealEngineJob=10
  platform:Profile=10
  spooler:SpoolerTest=10
  platform:Processes=10
  ui:CrossProcess=8
  platform:TestSupport=8
  uictl:UictlDialogs=7
  pexrun:PexrunTest=7
  platform:Lines/CommandLineTest=7
  jobkeep:ProgressPublication=6
  machine:SpoolerCommands=6
  progview:ProgviewProgram=6
  jobkeep:QueueWindow=6
  platform:RegistryTest=5
  machine:RegistryCommands=5
  replaycore:GoldenTest=5
  jobkeep:CrashRestart=105
  ipxlink:NetworkReliability=46
  ipxhost:IpxhostTest=41
  ipxlink:SnmpdScenario=40
  linkinstall:SetupKilledAtEachLine=31
  ipxlink:RouterThreads=23
  ipxlink:HubScenario=22
  ipxlink:HubFaults/ReliabilityTest=21
  jobkeep:PreviewThroughTheProgram=27
  vigilctl:VigilCtl=12)

function(inkhost_add_test_suites program label module_dir)
  if(NOT EXISTS "${program}")
    add_test("${label}:not-built" "${CMAKE_COMMAND}" -E echo "${program} was not built")
    set_tests_properties("${label}:not-built" PROPERTIES WILL_FAIL ON LABELS "${label}")
    return()
  endif()
  set(list_file "${program}.suites")
  if(NOT EXISTS "${list_file}" OR "${program}" IS_NEWER_THAN "${list_file}")
    execute_process(COMMAND "${program}" --gtest_list_tests
      OUTPUT_VARIABLE listing RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      add_test("${label}:cannot-list" "${program}" --gtest_list_tests)
      set_tests_properties("${label}:cannot-list" PROPERTIES LABELS "${label}")
      return()
    endif()
    # Suite lines start in the first column ("Suite." or "Prefix/Suite.  # TypeParam = ..."),
    # cases are indented.
    string(REPLACE ";" "" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(suites "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^([^ #][^ ]*)\\.")
        list(APPEND suites "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    list(REMOVE_DUPLICATES suites)
    file(WRITE "${list_file}" "${suites}")
  endif()
  file(READ "${list_file}" suites)
  foreach(suite IN LISTS suites)
    add_test("${label}:${suite}" "${program}" "--gtest_filter=${suite}.*")
    set_tests_properties("${label}:${suite}" PROPERTIES LABELS "${label}"
      ENVIRONMENT "INKHOST_MODULE_DIR=${module_dir}")
    foreach(entry IN LISTS inkhost_slow_suites)
      if(NOT entry MATCHES "^(.*)=([0-9]+)$")
        continue()
      endif()
      if(CMAKE_MATCH_1 STREQUAL "${label}:${suite}")
        set_tests_properties("${label}:${suite}" PROPERTIES COST ${CMAKE_MATCH_2})
        break()
      endif()
    endforeach()
  endforeach()
endfunction()
