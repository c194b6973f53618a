<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>TokenTexts</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Неизвестная ошибка.</source>
        <translation>Unknown error.</translation>
    </message>
    <message>
        <source>Ошибка: Введённые данные имеют неверный формат.</source>
        <translation>Error: The data entered have the wrong format.</translation>
    </message>
    <message>
        <source>Ошибка: Нет доступа к устройству. Попробуйте перезапустить программу.</source>
        <translation>Error: No access to the device. Try restarting the program.</translation>
    </message>
    <message>
        <source>Ошибка: Неверный пароль.</source>
        <translation>Error: Wrong password.</translation>
    </message>
    <message>
        <source>Ошибка: Пароль заблокирован.</source>
        <translation>Error: The password is blocked.</translation>
    </message>
    <message>
        <source>Ошибка: Не удаётся открыть файл. Возможно указанный файл не существует.</source>
        <translation>Error: Cannot open the file. Perhaps the file does not exist.</translation>
    </message>
    <message>
        <source>Ошибка: Не удаётся создать файл. Возможно указан неверный путь.</source>
        <translation>Error: Cannot create the file. Perhaps the path is wrong.</translation>
    </message>
    <message>
        <source>Ошибка: Не удаётся записать данные в указаннный файл.</source>
        <translation>Error: Cannot write the data to the file.</translation>
    </message>
    <message>
        <source>Ошибка: Указанный файл повреждён.</source>
        <translation>Error: The file is damaged.</translation>
    </message>
    <message>
        <source>Ошибка: Невозможно расшифровать данные. Возможно неверная парольная фраза/неверная группа/не тот носитель Келво.</source>
        <translation>Error: Cannot decrypt the data. Perhaps a wrong pass phrase, a wrong group or another Kelvo token.</translation>
    </message>
    <message>
        <source>Ошибка: Ключ на носителе повреждён. Попробуйте восстановить с дубликата.</source>
        <translation>Error: The key on the token is damaged. Try restoring it from a duplicate.</translation>
    </message>
    <message>
        <source>Ошибка: Пароль неправильной длины. Минимальная длина пароля 4 символа.</source>
        <translation>Error: Wrong password length. A password has at least 4 characters.</translation>
    </message>
    <message>
        <source>Ошибка: Ошибка комуникации со считывателем.</source>
        <translation>Error: Communication with the reader failed.</translation>
    </message>
    <message>
        <source>Ошибка: Группа с данным именем не найдена на устройстве.</source>
        <translation>Error: No group of this name on the device.</translation>
    </message>
    <message>
        <source>Ошибка: Группа с данным именем уже существует.</source>
        <translation>Error: A group of this name already exists.</translation>
    </message>
    <message>
        <source>Ошибка: Достигнуто максимально возможное число групп на устройстве.</source>
        <translation>Error: The device holds the most groups it can.</translation>
    </message>
    <message>
        <source>Ошибка: Устройство вернуло некорректный статус.</source>
        <translation>Error: The device returned an invalid status.</translation>
    </message>
    <message>
        <source>Ошибка: Целостность зашифрованного файла нарушена, расшифрование невозможно.</source>
        <translation>Error: The encrypted file is corrupt and cannot be decrypted.</translation>
    </message>
    <message>
        <source>Ошибка: Только Администратор группы может совершать данное действие.</source>
        <translation>Error: Only the group’s administrator can do this.</translation>
    </message>
    <message>
        <source>Ошибка: Невозможно считать список групп. Список групп повреждён.</source>
        <translation>Error: Cannot read the group list. The group list is damaged.</translation>
    </message>
    <message>
        <source>Ошибка: Носитель занят другой программой.</source>
        <translation>Error: The token is in use by another program.</translation>
    </message>
</context>
</TS>
