set(ARGS --scene landscape --seconds 1)
set(RC 2)
set(MESSAGE "field 'carIndex': 4294967297 is out of the int range")
set(MESSAGE_LINE_PATTERN "landscape.json")
