set(ARGS --scene landscape --seconds 1)
set(RC 2)
set(MESSAGE "field 'timeToWin': 1e+39 is too large for a float")
set(MESSAGE_LINE_PATTERN "landscape.json")
