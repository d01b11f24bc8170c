# The package's own pytest plugin runs the simulator for these tests (also
# when the package is used from the source tree, not installed).
pytest_plugins = ["norvik.testing"]
