set(ARGS --scene landscape --seconds 1)
set(RC 2)
set(MESSAGE "'spawn': position: 1e+308 is too large for a float")
set(MESSAGE_LINE_PATTERN "landscape.json")
