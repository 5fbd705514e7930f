# cmake -DPROGRAM=<mizuvane.scr> -DOUT=<SHA256SUMS> -P Sha256Sums.cmake
# Writes the program's checksum in the format that sha256sum -c reads.
file(SHA256 ${PROGRAM} _hash)
get_filename_component(_name ${PROGRAM} NAME)
file(WRITE ${OUT} "${_hash}  ${_name}\n")
