# The signing of requests to the receiver script, a pure function on OpenSSL's HMAC and SHA-256,
# in a library of its own so that its tests need nothing else.
add_library(qamo_receiver_sig STATIC ${CMAKE_CURRENT_LIST_DIR}/receiver_signature.cpp)
target_include_directories(qamo_receiver_sig PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qamo_receiver_sig PRIVATE OpenSSL::Crypto)
