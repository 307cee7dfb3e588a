# `make lint-threads`: clang's thread-safety analysis over every source of
# the program (the state the workers share is marked GUARDED_BY and
# REQUIRES, platform/mutex.h), warnings as errors. Syntax only: nothing is
# built. Needs clang++.
.PHONY: lint-threads

LINT_SOURCES := $(filter-out %_test.cpp platform/win32_platform.cpp,\
	$(wildcard app/*.cpp check/*.cpp clock/*.cpp platform/*.cpp text/*.cpp watchlist/*.cpp))

lint-threads:
	@printf '%s\n' $(LINT_SOURCES) | xargs -P 8 -n 1 clang++ -std=c++17 -fsyntax-only -Wthread-safety -Werror \
		-I. -DFENMAR_VERSION='"lint"'
	@echo "lint-threads: $(words $(LINT_SOURCES)) files, the thread-safety analysis finds nothing"
