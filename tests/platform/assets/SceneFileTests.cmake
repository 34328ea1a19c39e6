halocast_test(SceneFileTest
  SOURCES SceneFileTest.cpp
  LIBS halocast::capture halocast::platform
  LABELS badinput)
