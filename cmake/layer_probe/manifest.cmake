# Two libraries for the layer check's own test (cmake/layers.cmake): low/
# includes a header of high/, above it, and one of high/'s tests.
set(ZT_LAYER_ROOT ${PROBE_ROOT})
set(ZT_LAYER_LIBRARIES probe_low probe_high)
set(ZT_LAYER_SOURCES_probe_low low/low_unit.cpp)
set(ZT_LAYER_SOURCES_probe_high high/high_unit.cpp)
