BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: run test build deps bench clean

run: build
	$(BUILD)/tarnwick

test: build
	tools/run_tests.sh $(BUILD)

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build $(BUILD) -j $(JOBS)

deps:
	tools/install_deps.sh
	tools/fetch_onnxruntime.sh

clean:
	rm -rf $(BUILD)
