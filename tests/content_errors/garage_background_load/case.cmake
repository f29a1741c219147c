# The loader starts the garage in the background after one second; the garage file is cut short.
set(ARGS --seconds 5)
set(RC 2)
set(MESSAGE "garage.json: not valid JSON")
set(MESSAGE_LINE_PATTERN "garage.json")
