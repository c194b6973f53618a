<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>FileLoop</name>
    <message>
        <source>Ошибка при зашифровании файла. %1</source>
        <translation>Error encrypting the file. %1</translation>
    </message>
    <message>
        <source>Ошибка при расшифровании файла. %1</source>
        <translation>Error decrypting the file. %1</translation>
    </message>
    <message>
        <source>Ошибка при обработке файла. (%1)</source>
        <translation>Error processing the file. (%1)</translation>
    </message>
    <message>
        <source>Файл слишком короткий для зашифрованного файла.</source>
        <translation>The file is too short to be an encrypted file.</translation>
    </message>
    <message>
        <source>Обработчик устройства не ответил.</source>
        <translation>The token handler did not respond.</translation>
    </message>
    <message>
        <source>Ошибка при чтении файла.</source>
        <translation>Error reading the file.</translation>
    </message>
    <message>
        <source>Операция прервана</source>
        <translation>Operation stopped</translation>
    </message>
</context>
<context>
    <name>FileQueue</name>
    <message>
        <source>ссылка</source>
        <translation>link</translation>
    </message>
    <message>
        <source>не обычный файл</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>файл не найден</source>
        <translation>file not found</translation>
    </message>
    <message>
        <source>прервано</source>
        <translation>stopped</translation>
    </message>
    <message>
        <source>ожидает</source>
        <translation>waiting</translation>
    </message>
    <message>
        <source>выполняется %1 %</source>
        <translation>running %1 %</translation>
    </message>
    <message>
        <source>готово</source>
        <translation>done</translation>
    </message>
    <message>
        <source>ошибка: %1</source>
        <translation>error: %1</translation>
    </message>
    <message>
        <source>пропущен</source>
        <translation>skipped</translation>
    </message>
    <message>
        <source>Готово %1 из %2</source>
        <translation>Done %1 of %2</translation>
    </message>
</context>
<context>
    <name>OpenedFiles</name>
    <message>
        <source>не найден</source>
        <translation>not found</translation>
    </message>
    <message>
        <source>папка, открываются только файлы</source>
        <translation>a folder; only files open</translation>
    </message>
    <message>
        <source>не обычный файл</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>только один файл за раз</source>
        <translation>only one file at a time</translation>
    </message>
    <message>
        <source>Ни один файл не открыт:
%1</source>
        <translation>No file was opened:
%1</translation>
    </message>
    <message>
        <source>Пока открывается только один файл за раз. Открыт %1, не открыты:
%2</source>
        <translation>For now only one file opens at a time. Opened %1; not opened:
%2</translation>
    </message>
</context>
<context>
    <name>OutputFile</name>
    <message>
        <source>устройство</source>
        <translation>a device</translation>
    </message>
    <message>
        <source>именованный канал (FIFO)</source>
        <translation>a named pipe (FIFO)</translation>
    </message>
    <message>
        <source>сокет</source>
        <translation>a socket</translation>
    </message>
    <message>
        <source>не обычный файл</source>
        <translation>something else</translation>
    </message>
    <message>
        <source>Нельзя сохранить результат в «%1»: это папка. Выберите другое имя.</source>
        <translation>Cannot save the result to “%1”: it is a folder. Choose another name.</translation>
    </message>
    <message>
        <source>Нельзя сохранить результат в «%1»: это %2, а не обычный файл. Выберите другое имя.</source>
        <translation>Cannot save the result to “%1”: it is %2, not a regular file. Choose another name.</translation>
    </message>
    <message>
        <source>Нельзя сохранить результат в исходный файл. Выберите другое имя.</source>
        <translation>Cannot save the result to the source file. Choose another name.</translation>
    </message>
</context>
<context>
    <name>ScreenAwakeHold</name>
    <message>
        <source>Выполняется шифрование файла</source>
        <translation>Encrypting a file</translation>
    </message>
</context>
<context>
    <name>WorkspaceState</name>
    <message>
        <source>Зашифровать<byte value="xd"/>
файл</source>
        <translation>Encrypt<byte value="xd"/>
file</translation>
    </message>
    <message>
        <source>Зашифровать</source>
        <translation>Encrypt</translation>
    </message>
    <message>
        <source>Расшифровать<byte value="xd"/>
файл</source>
        <translation>Decrypt<byte value="xd"/>
file</translation>
    </message>
    <message>
        <source>Расшифровать</source>
        <translation>Decrypt</translation>
    </message>
    <message>
        <source>Исходный файл (незашифрованный)</source>
        <translation>Original file (not encrypted)</translation>
    </message>
    <message>
        <source>Исходный текст (незашифрованный)</source>
        <translation>Original text (not encrypted)</translation>
    </message>
    <message>
        <source>Здесь будет расшифрованный файл</source>
        <translation>The decrypted file goes here</translation>
    </message>
    <message>
        <source>Введите файл</source>
        <translation>Choose a file</translation>
    </message>
    <message>
        <source>Введите текст</source>
        <translation>Enter text</translation>
    </message>
    <message>
        <source>Зашифрованный файл</source>
        <translation>Encrypted file</translation>
    </message>
    <message>
        <source>Зашифрованный текст</source>
        <translation>Encrypted text</translation>
    </message>
    <message>
        <source>Здесь будет зашифрованный файл</source>
        <translation>The encrypted file goes here</translation>
    </message>
    <message>
        <source>Вставьте зашифрованный файл</source>
        <translation>Insert an encrypted file</translation>
    </message>
    <message>
        <source>Вставьте зашифрованный текст</source>
        <translation>Paste encrypted text</translation>
    </message>
    <message>
        <source>Повторите парольную фразу</source>
        <translation>Repeat the pass phrase</translation>
    </message>
    <message>
        <source>Парольная фраза</source>
        <translation>Pass phrase</translation>
    </message>
    <message>
        <source>Парольная фраза (может быть пустой)</source>
        <translation>Pass phrase (may be empty)</translation>
    </message>
</context>
<context>
    <name>kelvo::app::CircleProgressDialog</name>
    <message>
        <source>Осталось: %1 с</source>
        <translation>Time left: %1 s</translation>
    </message>
    <message>
        <source>Операция выполняется...</source>
        <translation>Operation in progress...</translation>
    </message>
    <message>
        <source>Прервать</source>
        <translation>Stop</translation>
    </message>
</context>
<context>
    <name>kelvo::app::CommonContainer</name>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Режим для себя</source>
        <translation>Personal mode</translation>
    </message>
    <message>
        <source>Режим точка-точка</source>
        <translation>Point-to-point mode</translation>
    </message>
    <message>
        <source>Режим группы</source>
        <translation>Group mode</translation>
    </message>
    <message>
        <source>Не удалось открыть папку с файлом.</source>
        <translation>Could not open the folder of the file.</translation>
    </message>
    <message>
        <source>Не удалось передать текст почтовой программе. Скопируйте его кнопкой «Копировать всё» и вставьте в сообщение.</source>
        <translation>Could not pass the text to the mail program. Copy it with “Copy all” and paste it into a message.</translation>
    </message>
    <message>
        <source>Текст содержит нулевой символ и не может быть обработан.</source>
        <translation>The text contains a null character and cannot be processed.</translation>
    </message>
    <message>
        <source>Парольная фраза содержит нулевой символ и не может быть использована.</source>
        <translation>The pass phrase contains a null character and cannot be used.</translation>
    </message>
    <message>
        <source>Слишком длинная парольная фраза: не больше 219 байт</source>
        <translation>The pass phrase is too long: 219 bytes at most</translation>
    </message>
    <message>
        <source>Предупреждение</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Внимание!!! Парольная фраза пустая. Нажмите ОК для продолжения операции или Отмена, если хотите ввести парольную фразу.</source>
        <translation>Warning!!! The pass phrase is empty. Press OK to go on, or Cancel to enter a pass phrase.</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Ошибка: парольные фразы не совпадают</source>
        <translation>Error: the pass phrases do not match</translation>
    </message>
    <message>
        <source>Ошибка: не выбрана группа для операции</source>
        <translation>Error: no group chosen for the operation</translation>
    </message>
    <message>
        <source>Выберите файл для зашифрования</source>
        <translation>Choose a file to encrypt</translation>
    </message>
    <message>
        <source>Выберите файл для расшифрования</source>
        <translation>Choose a file to decrypt</translation>
    </message>
    <message>
        <source>Внимание! Ускоренный режим является менее защищенным! <byte value="xd"/>
Если не хотите шифровать в ускоренном режиме нажмите &apos;Отмена&apos;.</source>
        <translation>Warning! Fast mode is less secure! <byte value="xd"/>
If you do not want to encrypt in fast mode, press &apos;Cancel&apos;.</translation>
    </message>
    <message>
        <source>Сохранить зашифрованный файл как:</source>
        <translation>Save the encrypted file as:</translation>
    </message>
    <message>
        <source>Сохранить расшифрованный файл как:</source>
        <translation>Save the decrypted file as:</translation>
    </message>
    <message>
        <source>Не удалось создать файл в папке %1.</source>
        <translation>Could not create a file in the folder %1.</translation>
    </message>
    <message>
        <source>Файл успешно зашифрован и сохранён под именем: %1</source>
        <translation>The file has been encrypted and saved as: %1</translation>
    </message>
    <message>
        <source>Файл успешно расшифрован и сохранён под именем: %1</source>
        <translation>The file has been decrypted and saved as: %1</translation>
    </message>
    <message>
        <source>Сообщение</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>Не удалось сохранить файл %1.</source>
        <translation>Could not save the file %1.</translation>
    </message>
    <message>
        <source>Очистить все формы</source>
        <translation>Clear all fields</translation>
    </message>
    <message>
        <source>Очистить
все формы</source>
        <translation>Clear
all fields</translation>
    </message>
    <message>
        <source>Выбрать файл для зашифрования</source>
        <translation>Choose a file to encrypt</translation>
    </message>
    <message>
        <source>Копировать всё</source>
        <translation>Copy all</translation>
    </message>
    <message>
        <source>Поделиться</source>
        <translation>Share</translation>
    </message>
    <message>
        <source>Предпросмотр файла</source>
        <translation>Preview file</translation>
    </message>
    <message>
        <source>Выбрать файл для расшифрования</source>
        <translation>Choose a file to decrypt</translation>
    </message>
    <message>
        <source>Ускоренный</source>
        <translation>Fast</translation>
    </message>
    <message>
        <source>Выбрать группу</source>
        <translation>Choose group</translation>
    </message>
    <message>
        <source>Текущая группа</source>
        <translation>Current group</translation>
    </message>
    <message>
        <source>Текущая группа
%1</source>
        <translation>Current group
%1</translation>
    </message>
    <message>
        <source>Ни один файл не открыт: нет файлов в %1.</source>
        <translation>No file opened: there are no files in %1.</translation>
    </message>
    <message>
        <source>Файлов в очереди: %1</source>
        <translation>Files in the queue: %1</translation>
    </message>
    <message>
        <source>Не обработаны:</source>
        <translation>Not processed:</translation>
    </message>
</context>
<context>
    <name>kelvo::app::FileQueueView</name>
    <message>
        <source>Файл</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Папка</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>Состояние</source>
        <translation>State</translation>
    </message>
    <message>
        <source>Очередь файлов</source>
        <translation>File queue</translation>
    </message>
</context>
<context>
    <name>kelvo::app::GroupMenu</name>
    <message>
        <source>Выбрать группу</source>
        <translation>Choose group</translation>
    </message>
</context>
</TS>
