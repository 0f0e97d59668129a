# The JDK for Java code built into the system and for JNI: javac and
# UseJava's add_jar, jni.h and jni_md.h, and the machine's libjvm.so (for
# tests that point a program at it; nothing links it). Included by every
# folder that needs it; the found paths are cached.
find_package(Java REQUIRED COMPONENTS Development)
include(UseJava)
get_filename_component(VX_JAVAC_REAL "${Java_JAVAC_EXECUTABLE}" REALPATH)
get_filename_component(VX_JDK_BIN "${VX_JAVAC_REAL}" DIRECTORY)
get_filename_component(VX_JDK_HOME "${VX_JDK_BIN}" DIRECTORY)
find_path(VX_JNI_INCLUDE_DIR jni.h HINTS "${VX_JDK_HOME}/include" $ENV{JAVA_HOME}/include REQUIRED)
find_path(VX_JNI_MD_INCLUDE_DIR jni_md.h HINTS "${VX_JNI_INCLUDE_DIR}/linux" REQUIRED)
find_file(VX_JVM_LIBRARY libjvm.so HINTS "${VX_JDK_HOME}/lib/server" "${VX_JNI_INCLUDE_DIR}/../lib/server"
          NO_DEFAULT_PATH REQUIRED)
# Classes run on Java 17 and later, whichever javac builds them.
set(VX_JAVA_RELEASE_FLAGS --release 17)
