# Writes the images of the JVM end-to-end test with zint: h.bmp, eight different ones for the thread check, an
# Intelligent Mail symbol, a MicroPDF417, a Micro QR and a GS1 DataBar Expanded symbol; and with ImageMagick (CONVERT) h8.bmp, h.bmp blurred into an 8-bit palette BMP (a two-colour image would stay at 1 bit).
set(cases
    "h|-b 20 --quietzones -d HELLO123"
    "t0|-b 20 --quietzones -d THREAD0"
    "t1|-b 8 --quietzones -d CODE39-1"
    "t2|-b 13 --quietzones -d 5901234123457"
    "t3|-b 58 --quietzones --scale=4 -d QR-three"
    "t4|-b 71 --quietzones --scale=2 -d DataMatrix4"
    "t5|-b 55 --quietzones -d PDF417-five"
    "t6|-b 20 --quietzones --scale=2 -d scaled6"
    "t7|-b 92 --quietzones --scale=2 --whitesp=2 --vwhitesp=2 -d Aztec7"
    "im|-b 85 --scale=2 -d 01234567094987654321-01234567891"
    "mp|-b 84 --quietzones -d MicroPDF417"
    "mq|-b 97 --quietzones -d 12345"
    "ex|-b 31 -d [01]98898765432106[3202]012345[15]991231")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 name)
    list(GET parts 1 arguments)
    separate_arguments(arguments UNIX_COMMAND "${arguments}")
    execute_process(COMMAND ${ZINT} ${arguments} -o ${DIR}/${name}.bmp RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "zint failed for ${name}")
    endif()
endforeach()
execute_process(COMMAND ${CONVERT} ${DIR}/h.bmp -colorspace Gray -blur 0x0.7 -type Palette -depth 8 -compress None
                        BMP3:${DIR}/h8.bmp RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "convert failed for h8")
endif()
