BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
ASAN_BUILD ?= build-asan
PACKAGE_BUILD ?= build-package
JOBS ?= $(shell nproc)
# WERROR=ON makes every warning an error (.ci/run sets it); CMAKE_ARGS adds anything else.
WERROR ?= OFF
CMAKE_ARGS ?=
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: run test build asan package deps bench clean

run: build
	$(BUILD)/tarnwick

test: build
	tools/run_tests.sh $(BUILD)

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
		-DTARNWICK_WERROR=$(WERROR) $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

# The whole suite under AddressSanitizer and UBSan, in a build folder of its own.
# Leak checking is off: Qt's and the system libraries' one-time allocations drown it.
asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
		-DTARNWICK_SANITIZE=ON -DTARNWICK_WERROR=$(WERROR) $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	tools/run_tests.sh $(ASAN_BUILD)

# The Debian package (tarnwick_<version>_amd64.deb in $(PACKAGE_BUILD)/), built for /usr with
# board recognition and its private ONNX Runtime.
package: deps
	tools/make_package.sh $(PACKAGE_BUILD)

deps:
	tools/install_deps.sh
	tools/fetch_onnxruntime.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(PACKAGE_BUILD)
